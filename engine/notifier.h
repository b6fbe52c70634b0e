#pragma once
#include <string>

// The one way the engine layer raises a message box. The binding is loaded during static
// initialisation, before any window exists and before a test can intervene; routing its
// boxes through this interface lets the shell keep the plain box and lets tests record them
// instead of blocking on a modal dialog.
class Notifier {
public:
    virtual ~Notifier() = default;
    // A modal box with no owner and an OK button. Texts are UTF-8.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text) = 0;
};

// The installed notifier; a Win32 message box until SetNotifier installs another.
Notifier& GetNotifier();
// Installs `notifier` (not owned; it must outlive its use); null restores the message box.
void SetNotifier(Notifier* notifier);
