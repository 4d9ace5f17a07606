#pragma once

// The framework's standalone holder (processor, audio devices, settings, state files), with the module headers
// its header expects to find included.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
