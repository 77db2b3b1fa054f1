#include "FolderChooser.h"

#include <list>
#include <memory>

namespace Talmo
{

namespace
{
// The open choosers must outlive their dialogs but not the framework: they go with the other objects the
// framework deletes at shutdown, while a message loop can still close their windows.
class OpenChoosers : private juce::DeletedAtShutdown
{
public:
    static OpenChoosers& get()
    {
        if (instance == nullptr)
            instance = new OpenChoosers();
        return *instance;
    }

    static void remove (const juce::FileChooser* chooser)
    {
        if (instance != nullptr)
            instance->choosers.remove_if ([chooser] (const auto& open) { return open.get() == chooser; });
    }

    ~OpenChoosers() override { instance = nullptr; }

    std::list<std::unique_ptr<juce::FileChooser>> choosers;

private:
    OpenChoosers() = default;
    static inline OpenChoosers* instance = nullptr;
};
} // namespace

std::function<void (const juce::String&, const juce::File&, FolderChosenCallback)> chooseFolder =
    chooseFolderWithDialog;

void chooseFolderWithDialog (const juce::String& title, const juce::File& startFolder, FolderChosenCallback onChosen)
{
    auto& open = OpenChoosers::get();
    open.choosers.push_back (std::make_unique<juce::FileChooser> (title, startFolder, juce::String(), true));
    auto* chooser = open.choosers.back().get();

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [chooser, onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                          {
                              const auto chosen = finished.getResult();
                              // Not deleted from inside its own callback.
                              juce::MessageManager::callAsync ([chooser] { OpenChoosers::remove (chooser); });
                              if (onChosen != nullptr)
                                  onChosen (chosen);
                          });
}

} // namespace Talmo
