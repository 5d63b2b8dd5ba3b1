# An operator's Binimg/ with an image saved over a sample's name, an edited map, and a folder link: the copy
# of the samples adds only what is missing.
set(_to "${WORK}/Binimg")
set(_maps "${WORK}/Device")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${_to}" "${_maps}")
file(WRITE "${_to}/vantrel-x2.bin" "saved by the operator")
file(WRITE "${_maps}/unit.map" "edited by the operator")
file(WRITE "${_to}/mine.bin" "the operator's own")

foreach(_round 1 2)
    foreach(_pair "Binimg;${_to}" "Device;${_maps}")
        list(GET _pair 0 _from)
        list(GET _pair 1 _dest)
        execute_process(COMMAND ${CMAKE_COMMAND} -DFROM=${SOURCE_DIR}/${_from} -DTO=${_dest}
                                -P ${SOURCE_DIR}/cmake/CopyMissing.cmake
                        RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
            message(FATAL_ERROR "the copy failed: ${_rc}")
        endif()
    endforeach()
endforeach()

foreach(_check "${_to}/vantrel-x2.bin|saved by the operator" "${_maps}/unit.map|edited by the operator"
               "${_to}/mine.bin|the operator's own")
    string(REPLACE "|" ";" _check "${_check}")
    list(GET _check 0 _file)
    list(GET _check 1 _want)
    file(READ "${_file}" _got)
    if(NOT _got STREQUAL _want)
        message(FATAL_ERROR "${_file} was replaced")
    endif()
endforeach()
# What was missing is there, byte for byte.
foreach(_sample Binimg/unit.bin Device/vantrel-x2.map)
    file(SHA256 "${SOURCE_DIR}/${_sample}" _a)
    file(SHA256 "${WORK}/${_sample}" _b)
    if(NOT _a STREQUAL _b)
        message(FATAL_ERROR "${_sample} was not copied")
    endif()
endforeach()
