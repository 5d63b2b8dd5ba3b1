# cmake -DFROM=<folder> -DTO=<folder> -P CopyMissing.cmake
# Copies every file below FROM to the same place below TO where no file of that name exists yet. A file that
# is there already (a sample the operator edited, an image saved over a sample's name) is never replaced.
if(NOT FROM OR NOT TO)
    message(FATAL_ERROR "CopyMissing: FROM and TO are required")
endif()
file(GLOB_RECURSE _files RELATIVE "${FROM}" "${FROM}/*")
foreach(_rel IN LISTS _files)
    set(_dest "${TO}/${_rel}")
    if(NOT EXISTS "${_dest}" AND NOT IS_SYMLINK "${_dest}")
        get_filename_component(_dir "${_dest}" DIRECTORY)
        file(MAKE_DIRECTORY "${_dir}")
        file(COPY_FILE "${FROM}/${_rel}" "${_dest}" ONLY_IF_DIFFERENT)
    endif()
endforeach()
