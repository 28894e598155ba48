# Compresses one document as Debian wants it: gzip at its best level, without the file's name
# and time, so the same input always gives the same bytes. With VERSION, the input is a
# manual page whose header's footer field, "scopesynth", gains the version first.
#
#   cmake -DINPUT=... -DOUTPUT=....gz [-DVERSION=x.y.z] -P gzip_doc.cmake
foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "gzip_doc.cmake: ${var} not given")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)

set(source "${INPUT}")
if(DEFINED VERSION)
  file(READ "${INPUT}" page)
  # .TH NAME SECTION DATE "scopesynth" "User Commands"
  set(header "(\n\\.TH [^ ]+ [^ ]+ [^ ]+ )\"scopesynth\"")
  if(NOT page MATCHES "${header}")
    message(FATAL_ERROR "${INPUT}: no .TH line whose footer field is \"scopesynth\"")
  endif()
  string(REGEX REPLACE "${header}" "\\1\"scopesynth ${VERSION}\"" page "${page}")
  string(REGEX REPLACE "\\.gz$" "" source "${OUTPUT}")
  file(WRITE "${source}" "${page}")
endif()

execute_process(COMMAND "${GZIP}" -9n -c "${source}" OUTPUT_FILE "${OUTPUT}"
                RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "gzip failed on ${source}")
endif()
