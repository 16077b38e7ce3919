#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file, shared by every instance of the plug-in in every host of the
// user. No copy of it is kept: a read takes the file as it is now, and a write reads it again and
// changes only its own setting before writing it back, all under one lock that the other threads
// of this process and the other processes take as well. So one instance sees what another saved,
// and none writes back settings it read before another changed them.
class UserSettings
{
public:
    explicit UserSettings (const juce::PropertiesFile::Options& options);

    const juce::File& getFile() const noexcept { return file; }

    // Every setting the file holds now (key names compared with case); empty when there is no
    // file or it cannot be read.
    juce::StringPairArray read() const;

    // Stores one setting and leaves the others as the file holds them now. False when the file
    // could not be written.
    bool write (const juce::String& key, const juce::var& value);

    // The same, but only when the file holds no value of that key yet; true when the file holds
    // one afterwards (this one or the one it held).
    bool writeIfAbsent (const juce::String& key, const juce::var& value);

private:
    bool change (const juce::String& key, const juce::var& value, bool keepStored);
    // The file read as it is now, for reading or for one change.
    std::unique_ptr<juce::PropertiesFile> open() const;

    juce::PropertiesFile::Options options;
    juce::File file;
    mutable juce::InterProcessLock processLock;

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};
