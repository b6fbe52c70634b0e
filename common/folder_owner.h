#pragma once
// Whether this run owns its installation folder: the folder's first run does, a "-child" run
// started beside it does not. What the owner set up for the whole folder stays its own while it
// runs and after it ends: the Windows system proxy pointing at the folder's channels and the
// browser profiles in "temp". A run that does not own its folder reads the same settings but
// takes neither at its start nor at its end; what its user sets by hand is its own.
// Set once on the interface thread before the settings are read; read from any thread.
void SetFolderOwned(bool owned);
bool IsFolderOwned();
