#include "persistence/UserSettings.h"

namespace
{
    // Another process holds the file only for the moment of one read or write; a lock that is not
    // free after this long belongs to a process that hangs.
    constexpr int lockTimeoutMs = 10000;

    // The lock between the processes works per process (two instances in one host share it), so
    // the threads of this process also take this one.
    juce::CriticalSection& lockInThisProcess()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    // Both locks for one read or one change of the file.
    class ScopedSettingsLock
    {
    public:
        explicit ScopedSettingsLock (juce::InterProcessLock& lockBetweenProcesses)
            : inProcess (lockInThisProcess()), betweenProcesses (lockBetweenProcesses),
              locked (lockBetweenProcesses.enter (lockTimeoutMs))
        {
        }

        ~ScopedSettingsLock()
        {
            if (locked)
                betweenProcesses.exit();
        }

        bool isLocked() const noexcept { return locked; }

    private:
        const juce::ScopedLock inProcess;
        juce::InterProcessLock& betweenProcesses;
        const bool locked;

        JUCE_DECLARE_NON_COPYABLE (ScopedSettingsLock)
    };

    juce::String lockNameFor (const juce::File& file)
    {
        return "Quindarel-settings-" + juce::String::toHexString (file.getFullPathName().hashCode64());
    }
}

UserSettings::UserSettings (const juce::PropertiesFile::Options& o)
    : options (o), file (o.getDefaultFile()), processLock (lockNameFor (file))
{
    // Written only when asked, at once, while the locks are held.
    options.millisecondsBeforeSaving = -1;
    options.processLock = nullptr;
}

std::unique_ptr<juce::PropertiesFile> UserSettings::open() const
{
    return std::make_unique<juce::PropertiesFile> (file, options);
}

juce::StringPairArray UserSettings::read() const
{
    // The file is replaced whole when written, so without the lock (another process hangs
    // holding it) it still reads as one or the other version.
    const ScopedSettingsLock lock (processLock);
    return open()->getAllProperties();
}

bool UserSettings::write (const juce::String& key, const juce::var& value)
{
    return change (key, value, false);
}

bool UserSettings::writeIfAbsent (const juce::String& key, const juce::var& value)
{
    return change (key, value, true);
}

bool UserSettings::change (const juce::String& key, const juce::var& value, bool keepStored)
{
    const ScopedSettingsLock lock (processLock);
    if (! lock.isLocked())
        return false;

    auto current = open();
    if (keepStored && current->containsKey (key))
        return true;

    current->setValue (key, value);
    const bool saved = current->save();
    current->setNeedsToBeSaved (false); // no second attempt when it goes
    return saved;
}
