// Reads and writes plug-in state blobs in the settings file's text form, for the application tests.
//   orvel_statetool decode TEXT    prints the state's XML
//   orvel_statetool encode XML     prints the text form of a blob holding XML
//   orvel_statetool file PATH      prints the XML of a state file (the blob itself)
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{

struct Blob : juce::AudioProcessor   // only for the framework's static blob helpers
{
    using juce::AudioProcessor::copyXmlToBinary;
    using juce::AudioProcessor::getXmlFromBinary;
};

int decode (const juce::String& text)
{
    juce::MemoryBlock blob;
    if (! blob.fromBase64Encoding (text))
        return 1;
    const auto xml = Blob::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return 1;
    std::cout << xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString() << "\n";
    return 0;
}

int decodeFile (const juce::String& path)
{
    juce::MemoryBlock blob;
    if (! juce::File (path).loadFileAsData (blob))
        return 1;
    return decode (blob.toBase64Encoding());
}

int encode (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    if (xml == nullptr)
        return 1;
    juce::MemoryBlock blob;
    Blob::copyXmlToBinary (*xml, blob);
    std::cout << blob.toBase64Encoding().toStdString() << "\n";
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: orvel_statetool decode|encode|file TEXT\n";
        return 2;
    }
    const juce::String mode (argv[1]);
    const auto text = juce::String::fromUTF8 (argv[2]);
    if (mode == "file")
        return decodeFile (text);
    return mode == "decode" ? decode (text) : mode == "encode" ? encode (text) : 2;
}
