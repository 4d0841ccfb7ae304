# Writes a C++ source that holds a file's bytes, so the library never looks for it at run time.
# cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<identifier> -DNAMESPACE=<namespace> -P EmbedResource.cmake
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n"
  "namespace {\nconstexpr char kBytes[] = {${array}};\n}  // namespace\n"
  "extern const std::string_view ${NAME}(kBytes, ${size});\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
