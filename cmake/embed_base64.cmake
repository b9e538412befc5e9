# Writes a C++ source that defines INPUT's bytes as base64 text, so a binary asset can be
# compiled in while the file itself stays the one source. CMake has no base64 of its own.
#
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DHEADER=<header.h> -P embed_base64.cmake
#
# The text is standard base64 (RFC 4648, "=" padding) in lines of 76 characters; it begins
# and ends with a line break.

foreach(var INPUT OUTPUT SYMBOL HEADER)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "embed_base64.cmake needs -D${var}=...")
    endif()
endforeach()

set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")

set(text "\n")
set(line_length 0)
set(offset 0)
while(offset LESS hex_length)
    # Up to three bytes make one group of four characters; a short last group is padded.
    string(SUBSTRING "${hex}" ${offset} 6 group)
    string(LENGTH "${group}" group_length)
    math(EXPR group_bytes "${group_length} / 2")
    string(APPEND group "0000")
    string(SUBSTRING "${group}" 0 6 group)
    math(EXPR value "0x${group}")
    set(chars "")
    foreach(shift 18 12 6 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 char)
        string(APPEND chars "${char}")
    endforeach()
    if(group_bytes EQUAL 1)
        string(SUBSTRING "${chars}" 0 2 chars)
        string(APPEND chars "==")
    elseif(group_bytes EQUAL 2)
        string(SUBSTRING "${chars}" 0 3 chars)
        string(APPEND chars "=")
    endif()
    string(APPEND text "${chars}")
    math(EXPR line_length "${line_length} + 4")
    if(line_length EQUAL 76)
        string(APPEND text "\n")
        set(line_length 0)
    endif()
    math(EXPR offset "${offset} + 6")
endwhile()
if(NOT line_length EQUAL 0)
    string(APPEND text "\n")
endif()

get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
    "// Generated at build time from ${input_name} (${byte_count} bytes); edit the file, not this.\n"
    "#include \"${HEADER}\"\n"
    "\n"
    "const char ${SYMBOL}[] = R\"(${text})\";\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
