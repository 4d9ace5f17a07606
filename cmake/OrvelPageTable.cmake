# orvel_add_page_table(TARGET NAMESPACE SERVED_LIST JOINS_JSON FONTS_JSON STAGE_DIR SEARCH_DIRS dirs...)
# A product's page files compiled into the program as the embedded table TARGET (namespace NAMESPACE, header
# <NAMESPACE>.h). SERVED_LIST names the served files once, in the table's order. Every file is staged under
# its served name into STAGE_DIR: fonts come from node_modules (FONTS_JSON maps each served name to its path
# there), scripts written as modules are joined from their parts (JOINS_JSON lists them in order, paths from
# the project's root), the others come from the first of SEARCH_DIRS that holds them, chosen at every build
# (so a file added to any of them is taken without a new configure).
set(ORVEL_STAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/StageWebFiles.cmake")

function(orvel_add_page_table)
    cmake_parse_arguments(arg "" "TARGET;NAMESPACE;SERVED_LIST;JOINS_JSON;FONTS_JSON;STAGE_DIR" "SEARCH_DIRS" ${ARGN})
    file(STRINGS "${arg_SERVED_LIST}" served_names REGEX "^[^#]")
    file(READ "${arg_FONTS_JSON}" fonts_map)
    file(READ "${arg_JOINS_JSON}" joins_map)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${arg_SERVED_LIST}" "${arg_FONTS_JSON}" "${arg_JOINS_JSON}")

    set(stage_list "${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_stage_list.txt")
    set(stage_lines "")
    set(staged_files "")
    foreach(name IN LISTS served_names)
        string(JSON font_path ERROR_VARIABLE not_a_font GET "${fonts_map}" "${name}")
        string(JSON part_count ERROR_VARIABLE not_joined LENGTH "${joins_map}" "${name}")
        if(NOT not_a_font)
            set(how first)
            set(source "${PROJECT_SOURCE_DIR}/node_modules/${font_path}")
        elseif(NOT not_joined)
            set(how join)
            set(parts "")
            math(EXPR last "${part_count} - 1")
            foreach(index RANGE ${last})
                string(JSON part GET "${joins_map}" "${name}" ${index})
                list(APPEND parts "${PROJECT_SOURCE_DIR}/${part}")
            endforeach()
            list(JOIN parts "," source)
        else()
            set(how first)
            set(places "")
            foreach(dir IN LISTS arg_SEARCH_DIRS)
                list(APPEND places "${dir}/${name}")
            endforeach()
            list(JOIN places "," source)
        endif()
        string(APPEND stage_lines "${how}|${source}|${arg_STAGE_DIR}/${name}\n")
        list(APPEND staged_files "${arg_STAGE_DIR}/${name}")
    endforeach()
    file(WRITE "${stage_list}" "${stage_lines}")

    # Staged once now (juce_add_binary_data wants the files to exist), then again at every build.
    set(STAGE_LIST "${stage_list}")
    include("${ORVEL_STAGE_SCRIPT}")

    add_custom_target(${arg_TARGET}_stage
        COMMAND "${CMAKE_COMMAND}" -DSTAGE_LIST=${stage_list} -P "${ORVEL_STAGE_SCRIPT}"
        BYPRODUCTS ${staged_files}
        COMMENT "Staging the page files of ${arg_NAMESPACE}"
        VERBATIM)

    juce_add_binary_data(${arg_TARGET} NAMESPACE ${arg_NAMESPACE} HEADER_NAME ${arg_NAMESPACE}.h
        SOURCES ${staged_files})
    add_dependencies(${arg_TARGET} ${arg_TARGET}_stage)

    # juceaide's step depends only on its list of file names; make it follow the staged contents too.
    list(LENGTH served_names served_count)
    set(code "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${arg_TARGET}/JuceLibraryCode")
    set(generated "${code}/${arg_NAMESPACE}.h")
    foreach(index RANGE 1 ${served_count})
        list(APPEND generated "${code}/BinaryData${index}.cpp")
    endforeach()
    add_custom_command(OUTPUT ${generated} APPEND DEPENDS ${staged_files})
endfunction()
