# What the Windows zip holds besides the programs, for users who cannot open
# a manual page: every manual page of man/ as an HTML page in doc/, rendered
# at build time (mandoc, or groff where its html device is installed), and
# README.txt, the road of a study in a few lines, with CR LF line ends.
set(STUDY_HTML_MANUAL_PAGES casegen.1 dirgen.1 tabconv.1 study.1 parameter-study.7)

find_program(STUDY_MANDOC mandoc)
find_program(STUDY_GROFF groff)
if(STUDY_MANDOC)
  set(study_renderer mandoc)
  set(study_renderer_path ${STUDY_MANDOC})
elseif(STUDY_GROFF)
  set(study_renderer groff)
  set(study_renderer_path ${STUDY_GROFF})
else()
  message(FATAL_ERROR "the Windows zip needs mandoc (or groff) to render the manual pages")
endif()

set(study_html_pages "")
foreach(page IN LISTS STUDY_HTML_MANUAL_PAGES)
  set(html ${CMAKE_BINARY_DIR}/doc/${page}.html)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -DRENDERER=${study_renderer} -DRENDERER_PATH=${study_renderer_path}
            -DPAGE=${PROJECT_SOURCE_DIR}/man/${page} -DOUTPUT=${html}
            -P ${PROJECT_SOURCE_DIR}/cmake/render_manual_page.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} ${PROJECT_SOURCE_DIR}/cmake/render_manual_page.cmake
    COMMENT "Rendering ${page} as HTML"
    VERBATIM)
  list(APPEND study_html_pages ${html})
endforeach()
add_custom_target(html_manual_pages ALL DEPENDS ${study_html_pages})
install(FILES ${study_html_pages} DESTINATION doc)

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt
               @ONLY NEWLINE_STYLE WIN32)
install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
