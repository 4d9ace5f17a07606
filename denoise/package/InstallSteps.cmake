# Runs inside `cmake --install` (and CPack's install): the parts of the install that depend on the prefix
# chosen then, not at configure time.
#
# Plug-in folders: lib/vst3 and lib/lv2 below the prefix, where hosts look for system-wide plug-ins
# (/usr/lib, /usr/local/lib). A user install (prefix ~/.local) puts them in ~/.vst3 and ~/.lv2 instead: hosts
# search those without configuration, and nothing below ~/.local.
string(REGEX REPLACE "(.)/+$" "\\1" ORVEL_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "" AND ORVEL_PREFIX STREQUAL "$ENV{HOME}/.local")
    set(ORVEL_VST3_DIR "$ENV{HOME}/.vst3")
    set(ORVEL_LV2_DIR "$ENV{HOME}/.lv2")
else()
    set(ORVEL_VST3_DIR "${ORVEL_PREFIX}/lib/vst3")
    set(ORVEL_LV2_DIR "${ORVEL_PREFIX}/lib/lv2")
endif()

# Strips the ELF files among the given installed paths (DESTDIR included) as Debian's tools do, when the
# install strips (`cmake --install --strip`, CPack). ORVEL_STRIP is the toolchain's strip.
macro(orvel_strip_elf_files)
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(_orvel_file ${ARGN})
            file(READ "${_orvel_file}" _orvel_magic LIMIT 4 HEX)
            if(_orvel_magic STREQUAL "7f454c46")
                execute_process(COMMAND "${ORVEL_STRIP}" --remove-section=.comment --remove-section=.note
                                        --strip-unneeded "${_orvel_file}"
                                COMMAND_ERROR_IS_FATAL ANY)
            endif()
        endforeach()
    endif()
endmacro()

# Installs programs, shared objects or whole plug-in bundle folders into DESTINATION (absolute, without
# DESTDIR). A macro, as the others here: file(INSTALL) records what it installs in the install manifest of
# the scope it runs in.
macro(orvel_install_binaries destination)
    foreach(_orvel_item ${ARGN})
        file(INSTALL "${_orvel_item}" DESTINATION "${destination}" USE_SOURCE_PERMISSIONS)
        get_filename_component(_orvel_name "${_orvel_item}" NAME)
        set(_orvel_installed "$ENV{DESTDIR}${destination}/${_orvel_name}")
        if(IS_DIRECTORY "${_orvel_installed}")
            file(GLOB_RECURSE _orvel_installed "${_orvel_installed}/*")
        endif()
        orvel_strip_elf_files(${_orvel_installed})
        # Shared objects are loaded, never run: not executable, as in the system's library folders.
        list(FILTER _orvel_installed INCLUDE REGEX "\\.so$")
        if(_orvel_installed)
            file(CHMOD ${_orvel_installed} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
    endforeach()
endmacro()

# Installs PROGRAM as PATH below the prefix, and a relative symbolic link to it as LINK.
macro(orvel_install_application program path link)
    get_filename_component(_orvel_dir "${ORVEL_PREFIX}/${path}" DIRECTORY)
    get_filename_component(_orvel_name "${path}" NAME)
    file(INSTALL "${program}" DESTINATION "${_orvel_dir}" RENAME "${_orvel_name}" USE_SOURCE_PERMISSIONS)
    orvel_strip_elf_files("$ENV{DESTDIR}${ORVEL_PREFIX}/${path}")

    get_filename_component(_orvel_link_dir "${ORVEL_PREFIX}/${link}" DIRECTORY)
    file(RELATIVE_PATH _orvel_target "${_orvel_link_dir}" "${ORVEL_PREFIX}/${path}")
    message(STATUS "Installing: $ENV{DESTDIR}${ORVEL_PREFIX}/${link} -> ${_orvel_target}")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${_orvel_link_dir}")
    file(CREATE_LINK "${_orvel_target}" "$ENV{DESTDIR}${ORVEL_PREFIX}/${link}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "$ENV{DESTDIR}${ORVEL_PREFIX}/${link}")
endmacro()

# Writes TEMPLATE with the launcher's path filled in (the prefix as it will be seen at run time, without
# DESTDIR) to STAGED, then installs that into DESTINATION below the prefix.
macro(orvel_install_desktop_entry template staged destination launcher)
    # An Exec argument is quoted, with \ " ` $ escaped inside the quotes and % doubled; then the whole value
    # is a desktop-entry string, whose backslashes are escaped once more.
    string(REPLACE "\\" "\\\\" _orvel_arg "${ORVEL_PREFIX}/${launcher}")
    string(REPLACE "\"" "\\\"" _orvel_arg "${_orvel_arg}")
    string(REPLACE "`" "\\`" _orvel_arg "${_orvel_arg}")
    string(REPLACE "$" "\\$" _orvel_arg "${_orvel_arg}")
    string(REPLACE "%" "%%" _orvel_arg "${_orvel_arg}")
    string(REPLACE "\\" "\\\\" ORVEL_DESKTOP_EXEC "\"${_orvel_arg}\"")
    string(REPLACE "\\" "\\\\" ORVEL_DESKTOP_TRYEXEC "${ORVEL_PREFIX}/${launcher}")
    configure_file("${template}" "${staged}" @ONLY)
    file(INSTALL "${staged}" DESTINATION "${ORVEL_PREFIX}/${destination}")
endmacro()
