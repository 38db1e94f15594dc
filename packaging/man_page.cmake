# cmake -DSCDOC=... -DIN=prog.1.scd -DOUT=dir/prog.1 -P man_page.cmake
# Renders one man page with scdoc and writes OUT and OUT.gz (gzip -9n: the
# same bytes on every build, as Debian wants).
execute_process(COMMAND ${SCDOC} INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "scdoc failed on ${IN}")
endif()
execute_process(COMMAND gzip -9n -c ${OUT} OUTPUT_FILE ${OUT}.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.gz)
  message(FATAL_ERROR "gzip failed on ${OUT}")
endif()
