# Compiles every "program_<n>.vert" of FOLDER to SPIR-V in "program_<n>.h" (words kVertexProgram<n>).
file(GLOB programs "${FOLDER}/program_*.vert")
foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME_WE)
    string(REPLACE "program_" "" number "${name}")
    execute_process(
        COMMAND "${GLSLANG}" -V --quiet --vn kVertexProgram${number} -o "${FOLDER}/${name}.h"
                "${program}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "SPIR-V of ${program} failed")
    endif()
endforeach()
