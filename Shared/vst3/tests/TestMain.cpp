#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's message manager and timers, without opening a display.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
