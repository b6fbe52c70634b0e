#pragma once
// The system clipboard's text read from any thread. The interface library's clipboard call
// belongs to the interface thread and keeps its own copy; a paste of a hundred megabytes is
// read here instead, by the worker that imports it, so the frame that handles the key never
// waits for the reading or the conversion.
#include <functional>
#include <string>

// The clipboard's text as UTF-8; empty when there is none or the clipboard stays taken.
std::string ReadClipboardText();

// Replaces the system clipboard for ReadClipboardText (nullptr: the system's again). Tests
// install a reader that records what reads it and where.
void SetClipboardReader(std::function<std::string()> reader);
