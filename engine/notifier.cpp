#include "engine/notifier.h"

#include <windows.h>

#include <atomic>

#include "common/encoding.h"

namespace {

class MessageBoxNotifier : public Notifier {
public:
    void ShowMessageBox(const std::string& caption, const std::string& text) override
    {
        MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), MB_OK);
    }
};

// Constant-initialised, so a notifier installed by any static constructor is seen by the
// binding whatever the order of static initialisation.
std::atomic<Notifier*> installedNotifier{nullptr};

}  // namespace

Notifier& GetNotifier()
{
    Notifier* notifier = installedNotifier.load();
    if (notifier != nullptr) return *notifier;
    static MessageBoxNotifier messageBox;
    return messageBox;
}

void SetNotifier(Notifier* notifier)
{
    installedNotifier.store(notifier);
}
