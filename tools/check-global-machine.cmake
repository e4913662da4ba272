# Fails when product code names the one machine, `spectrum`, outside the files listed. Run as
#   cmake -DSOURCE_DIR=<tree> -DALLOWLIST=<file> -P check-global-machine.cmake
# Code below the programs takes the machine (`Spectrum& m`) or the part it needs as a parameter;
# the global is named at the top: the programs (app/) and the files listed. The processor (core/)
# is checked too: it reaches the machine through its side of the record, `processor`, and never by
# the machine's name. web/, tests/, bench/ and fuzz/ are not product layers and are not checked.
#
# The allowlist names the files that still name the global, one a line, with the reason:
#   <file>  # <why it names the global>
# (blank lines and lines that start with '#' are ignored). A listed file that no longer names it
# fails too, so the list only shrinks: delete its line when the file takes the machine as a
# parameter. Comments and string literals do not count.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR OR NOT ALLOWLIST)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -DALLOWLIST=<file> -P check-global-machine.cmake")
endif()

set(checked_dirs core pc machine display sound tape snapshot disk ui debugger host)
set(failures 0)

set(allowed)
if(EXISTS "${ALLOWLIST}")
  file(STRINGS "${ALLOWLIST}" allow_lines)
  foreach(line IN LISTS allow_lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(FIND "${line}" "#" hash)
    set(reason "")
    set(file "${line}")
    if(hash GREATER -1)
      string(SUBSTRING "${line}" 0 ${hash} file)
      math(EXPR after "${hash} + 1")
      string(SUBSTRING "${line}" ${after} -1 reason)
    endif()
    string(STRIP "${file}" file)
    string(STRIP "${reason}" reason)
    if(reason STREQUAL "")
      message("allowlisted file without a reason: ${file} (say after a '#' why it names the global)")
      math(EXPR failures "${failures} + 1")
    endif()
    list(APPEND allowed "${file}")
  endforeach()
endif()

# The text of a file as the compiler reads its names: character and string literals emptied,
# comments dropped.
function(code_of path out)
  file(READ "${path}" text)
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)'" "' '" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(name_pattern "(^|[^A-Za-z0-9_])spectrum([^A-Za-z0-9_]|$)")
set(patterns)
foreach(dir IN LISTS checked_dirs)
  list(APPEND patterns "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.inc")
endforeach()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${patterns})
list(SORT files)

set(found)
foreach(file IN LISTS files)
  # Most files never mention the name: only those that do are read closely.
  file(STRINGS "${SOURCE_DIR}/${file}" mentions REGEX "${name_pattern}")
  if(NOT mentions)
    continue()
  endif()
  code_of("${SOURCE_DIR}/${file}" code)
  # Longer names that hold the word go first; then each "spectrum" left is one use.
  string(REGEX REPLACE "[A-Za-z0-9_]*spectrum[A-Za-z0-9_]+|[A-Za-z0-9_]+spectrum" "" code "${code}")
  string(REGEX MATCHALL "spectrum" uses "${code}")
  list(LENGTH uses count)
  if(count EQUAL 0)
    continue()
  endif()
  list(FIND allowed "${file}" listed)
  if(listed EQUAL -1)
    message("names the global machine: ${file} (${count} use(s); take `Spectrum& m` or the part "
            "needed as a parameter, or list the file with a reason in ${ALLOWLIST})")
    math(EXPR failures "${failures} + 1")
  else()
    list(APPEND found "${file}")
  endif()
endforeach()

foreach(file IN LISTS allowed)
  list(FIND found "${file}" seen)
  if(seen EQUAL -1)
    message("allowlisted file no longer names the global machine: ${file} (delete its line from ${ALLOWLIST})")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

list(LENGTH found remaining)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} global machine problem(s); ${remaining} allowlisted file(s) remain")
endif()
message("global machine: no new use; ${remaining} allowlisted file(s) remain")
