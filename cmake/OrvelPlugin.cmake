# orvel_add_plugin(TARGET PRODUCT_NAME name BUNDLE_ID id PLUGIN_CODE code LV2URI uri)
# One plug-in of the family as VST3, LV2 and a standalone application, each product with its own names and
# ids so that all of them install and load side by side. The shell (Shared/vst3) joins every target made
# here; the product adds its description and its page (denoise/CMakeLists.txt).
function(orvel_add_plugin target)
    cmake_parse_arguments(arg "" "PRODUCT_NAME;BUNDLE_ID;PLUGIN_CODE;LV2URI" "" ${ARGN})
    juce_add_plugin(${target}
        PRODUCT_NAME "${arg_PRODUCT_NAME}"
        VERSION ${PROJECT_VERSION}
        COMPANY_NAME "Orvel Audios"
        BUNDLE_ID "${arg_BUNDLE_ID}"
        PLUGIN_MANUFACTURER_CODE Orvl
        PLUGIN_CODE ${arg_PLUGIN_CODE}
        FORMATS Standalone VST3 LV2
        LV2URI "${arg_LV2URI}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        COPY_PLUGIN_AFTER_BUILD FALSE
        VST3_CATEGORIES Fx Restoration)
    # Debian's JUCE ignores LV2URI; the wrapper and the parameter ports read the definition.
    target_compile_definitions(${target} PUBLIC JucePlugin_LV2URI="${arg_LV2URI}")
    target_link_libraries(${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_gui_extra
        PUBLIC
            orvel_juce_headers
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)
    set_property(GLOBAL APPEND PROPERTY ORVEL_PLUGINS ${target})
endfunction()
