# The build number and the package's time stamp, from the history of the source tree.
#
# The version is MAJOR.MINOR.RELEASE.BUILD. BUILD counts the commits since the release: the commits after the
# tag vMAJOR.MINOR.RELEASE when that tag exists (put it on the commit that raises the release number), else
# every commit of the history. So each commit of main builds a newer version than the one before it, and a
# new release number starts a newer one again. A source tree without its history (an unpacked archive) builds
# BUILD 0, older than every build of a clone; -DVANTREL_VERSION_BUILD=N gives the number instead.
#
# VANTREL_SOURCE_DATE_EPOCH is the commit's time (SOURCE_DATE_EPOCH of the environment wins when set, as
# reproducible builds ask): the package's file dates, so that two builds of one commit give the same bytes.
# Without history it is the date of the newest entry of dist/debian/changelog.
#
# A commit re-runs the configuration (the branch's files in the git folder are configure dependencies), so
# the version of a build is always that of its commit; the header it writes changes only then, and only the
# few files that include it are compiled again.

set(VANTREL_VERSION_FALLBACK_BUILD 0)
set(_vantrel_git_build "")
set(_vantrel_git_time "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _top RESULT_VARIABLE _status
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Only the history of this tree counts, not that of a repository it happens to sit in.
    if(_status EQUAL 0 AND EXISTS "${_top}" AND EXISTS "${CMAKE_SOURCE_DIR}")
        file(REAL_PATH "${_top}" _top)
        file(REAL_PATH "${CMAKE_SOURCE_DIR}" _src)
    endif()
    if(_status EQUAL 0 AND "${_top}" STREQUAL "${_src}")
        set(_tag "v${VANTREL_VERSION_MAJOR}.${VANTREL_VERSION_MINOR}.${VANTREL_VERSION_RELEASE}")
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse -q --verify "refs/tags/${_tag}^{commit}"
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} RESULT_VARIABLE _tagged OUTPUT_QUIET ERROR_QUIET)
        set(_range HEAD)
        if(_tagged EQUAL 0)
            set(_range "${_tag}..HEAD")
        endif()
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count ${_range}
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _vantrel_git_build RESULT_VARIABLE _status
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT _status EQUAL 0)
            set(_vantrel_git_build "")
        endif()
        execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct HEAD
            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _vantrel_git_time RESULT_VARIABLE _status
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT _status EQUAL 0)
            set(_vantrel_git_time "")
        endif()
        # A commit, a checkout or a reset moves HEAD and writes its log: configure again then.
        foreach(_ref HEAD logs/HEAD)
            execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${_ref}
                WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _path RESULT_VARIABLE _status
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(_status EQUAL 0)
                get_filename_component(_path "${_path}" ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
                if(EXISTS "${_path}")
                    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
                endif()
            endif()
        endforeach()
    endif()
endif()

if(DEFINED VANTREL_VERSION_BUILD)
    set(_build_from "given")
elseif(NOT "${_vantrel_git_build}" STREQUAL "")
    set(VANTREL_VERSION_BUILD ${_vantrel_git_build})
    set(_build_from "the history")
else()
    set(VANTREL_VERSION_BUILD ${VANTREL_VERSION_FALLBACK_BUILD})
    set(_build_from "no history: the fallback")
endif()
if(NOT VANTREL_VERSION_BUILD MATCHES "^[0-9]+$" OR VANTREL_VERSION_BUILD GREATER 65535)
    message(FATAL_ERROR "The build number ${VANTREL_VERSION_BUILD} is no 16-bit number: raise the release "
        "number and tag its commit v<major>.<minor>.<release>")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(VANTREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(NOT "${_vantrel_git_time}" STREQUAL "")
    set(VANTREL_SOURCE_DATE_EPOCH ${_vantrel_git_time})
else()
    # The changelog's newest entry: its trailer line " -- NAME  Day, DD Mon YYYY HH:MM:SS +0000".
    file(STRINGS ${CMAKE_SOURCE_DIR}/dist/debian/changelog _trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX MATCH "([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+)" _date "${_trailer}")
    set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _months "${CMAKE_MATCH_2}" _month)
    math(EXPR _month "${_month} + 1")
    # Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
    set(_y ${CMAKE_MATCH_3})
    set(_d ${CMAKE_MATCH_1})
    if(_month LESS_EQUAL 2)
        math(EXPR _y "${_y} - 1")
        math(EXPR _mp "${_month} + 9")
    else()
        math(EXPR _mp "${_month} - 3")
    endif()
    math(EXPR _era "${_y} / 400")
    math(EXPR _yoe "${_y} - ${_era} * 400")
    math(EXPR _doy "(153 * ${_mp} + 2) / 5 + ${_d} - 1")
    math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy}")
    math(EXPR _days "${_era} * 146097 + ${_doe} - 719468")
    math(EXPR VANTREL_SOURCE_DATE_EPOCH
        "${_days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
endif()
message(STATUS "TEQ Vantrel build number ${VANTREL_VERSION_BUILD} (${_build_from}), "
    "SOURCE_DATE_EPOCH ${VANTREL_SOURCE_DATE_EPOCH}")
