# The zip that the media centre's "install from zip file" takes: one folder
# named after the add-on id holding its description, settings, strings, icon,
# licence and the stripped module. Both add-ons, the legacy one and the one for
# today's media centre, are packed by this one rule, with the one icon that
# package/ draws (target addon-icon, file GLOWTIDE_ADDON_ICON).
#
#   glowtide_addon_zip(ZIP <zip> MODULE <module target> ADDON_XML <addon.xml>
#                      SETTINGS <settings.xml>)
#
# Each add-on declares its settings in its host's own format, but both take
# their labels from the one string catalogue, package/language.
#
# Only the command is made: the caller names the target that builds the zip.

if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "the add-on zips need a strip program for the target (CMAKE_STRIP)")
endif()

function(glowtide_addon_zip)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "ZIP;MODULE;ADDON_XML;SETTINGS" "")
  set(language ${PROJECT_SOURCE_DIR}/package/language)
  file(GLOB_RECURSE strings CONFIGURE_DEPENDS ${language}/*)
  get_filename_component(zip_name ${arg_ZIP} NAME)
  set(licence ${PROJECT_SOURCE_DIR}/package/LICENSE)
  set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
  set(addon_dir ${stage}/${GLOWTIDE_ADDON_ID})
  # Entries carry one fixed time, so the same inputs give the same archive.
  add_custom_command(OUTPUT ${arg_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${addon_dir}/resources/language
    COMMAND ${CMAKE_COMMAND} -E copy ${arg_SETTINGS} ${addon_dir}/resources
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${language} ${addon_dir}/resources/language
    COMMAND ${CMAKE_COMMAND} -E copy ${arg_ADDON_XML} ${licence} ${addon_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${GLOWTIDE_ADDON_ICON} ${addon_dir}/icon.png
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${addon_dir}/$<TARGET_FILE_NAME:${arg_MODULE}> $<TARGET_FILE:${arg_MODULE}>
    COMMAND ${CMAKE_COMMAND} -E rm -f ${arg_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage}
            ${CMAKE_COMMAND} -E tar cf ${arg_ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${GLOWTIDE_ADDON_ID}
    DEPENDS ${arg_MODULE} addon-icon ${GLOWTIDE_ADDON_ICON} ${arg_SETTINGS} ${strings} ${arg_ADDON_XML}
            ${licence}
    COMMENT "Packing ${zip_name}"
    VERBATIM)
endfunction()
