# Renders one manual page as an HTML page:
#   cmake -DRENDERER=mandoc|groff -DRENDERER_PATH=... -DPAGE=man/x.1 -DOUTPUT=x.1.html -P render_manual_page.cmake
# The pages are UTF-8, Japanese file names included.
if(RENDERER STREQUAL "mandoc")
  set(command ${RENDERER_PATH} -Kutf-8 -Thtml ${PAGE})
else()
  set(command ${RENDERER_PATH} -Kutf-8 -mandoc -Thtml ${PAGE})
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${command} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${RENDERER} could not render ${PAGE} (${result})")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
