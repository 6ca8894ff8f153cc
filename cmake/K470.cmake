# Helper functions shared by every folder of the build.

# Adds each named child folder (relative to the calling folder) that has a CMakeLists.txt.
function(k470_add_subdirectories)
    foreach(dir IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Adds every child folder of the calling folder that has a CMakeLists.txt, except tests/
# (which the folder adds itself after its targets exist).
function(k470_add_all_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(dir IN LISTS children)
        if(NOT dir STREQUAL "tests" AND IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
            add_subdirectory(${dir})
        endif()
    endforeach()
endfunction()

# Image code: results are pinned by tests, so no contraction into fused multiply-adds.
function(k470_image_code target)
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# k470_scaled_timeout(seconds OUT): a test's time limit for this build. A sanitizer build runs several
# times slower (the two-process registry test took over 300 s of wall time under ASan on a busy
# machine), so its time limits stretch with it. Every test's TIMEOUT goes through here.
function(k470_scaled_timeout seconds out)
    if(K470_SANITIZE)
        math(EXPR seconds "${seconds} * 4")
    endif()
    set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# k470_add_test(NAME name SOURCES ... LIBS ... [LABELS unit|e2e|widget ...] [QT] [SERIAL] [TIMEOUT s])
# A GoogleTest executable registered with CTest test by test. QT gives it a QApplication (offscreen).
# SERIAL runs its tests alone: for tests that measure wall time between processes, which a machine
# saturated by the rest of the suite would distort.
function(k470_add_test)
    cmake_parse_arguments(T "QT;SERIAL" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    k470_scaled_timeout(${T_TIMEOUT} T_TIMEOUT)
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE k470_test_main_qt)
    else()
        target_link_libraries(${T_NAME} PRIVATE k470_test_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    set(serial FALSE)
    if(T_SERIAL)
        set(serial TRUE)
    endif()
    gtest_discover_tests(${T_NAME}
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} RUN_SERIAL ${serial}
        DISCOVERY_TIMEOUT 60)
endfunction()

# Places a built shared library or module in the model folder of the run-time root
# (windows/twain_32/K470/), beside the other deliverables, and in the pristine copy of that folder that
# test roots are made from (build/stage), after every build. Its run path names the
# build tree's libraries relative to its own folder ($ORIGIN), so wherever the model folder is copied
# the module finds the shared platform library staged beside it.
function(k470_stage_in_model_dir target)
    set_target_properties(${target} PROPERTIES BUILD_RPATH_USE_ORIGIN ON)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${K470_MODEL_DIR}/$<TARGET_FILE_NAME:${target}>
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${K470_STAGE_MODEL_DIR}/$<TARGET_FILE_NAME:${target}>
        VERBATIM)
endfunction()

# A Google Benchmark executable (only with K470_BENCH).
function(k470_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A fuzz target fuzz_NAME: with K470_FUZZ the libFuzzer program (built with clang), else the same
# entry under a plain replay main. Either way CTest replays the target's corpus (fuzz/corpus/NAME/)
# through it as fuzz_replay.NAME, so what a fuzzer once found stays found without the fuzzer.
function(k470_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(K470_FUZZ)
        add_executable(fuzz_${F_NAME} ${F_SOURCES})
        # Every sanitizer report ends the run, so the fuzzer keeps the input that caused it (undefined
        # behaviour is only reported and passed over otherwise).
        target_compile_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
        target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
        set(replay_args -runs=0)
    else()
        add_executable(fuzz_${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/ReplayMain.cpp)
        set_target_properties(fuzz_${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        set(replay_args)
    endif()
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${F_LIBS})
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME})
    if(BUILD_TESTING AND IS_DIRECTORY ${corpus})
        add_test(NAME fuzz_replay.${F_NAME} COMMAND fuzz_${F_NAME} ${replay_args} ${corpus})
        k470_scaled_timeout(300 limit)
        set_tests_properties(fuzz_replay.${F_NAME} PROPERTIES LABELS unit TIMEOUT ${limit})
    endif()
endfunction()

# k470_add_skin_bundle(TARGET name TABLE file): draws the pictures of a skin descriptor table with
# tools/skin-gen at build time and bundles them into the static library `name` as :/skin/<id>.png
# (Qt resource name `name`; a program makes them visible with Q_INIT_RESOURCE(name)). The pictures
# are deterministic: an unchanged table rebuilds nothing.
function(k470_add_skin_bundle)
    cmake_parse_arguments(S "" "TARGET;TABLE" "" ${ARGN})
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${S_TARGET})
    set(qrc ${dir}/${S_TARGET}.qrc)
    set(cpp ${dir}/qrc_${S_TARGET}.cpp)
    get_filename_component(table ${S_TABLE} ABSOLUTE)
    add_custom_command(OUTPUT ${qrc}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:skin-gen> ${table} ${dir}/png ${qrc}
        DEPENDS skin-gen ${table}
        COMMENT "Drawing the skin pictures of ${S_TARGET}"
        VERBATIM)
    add_custom_command(OUTPUT ${cpp}
        COMMAND ${CMAKE_COMMAND} -E env QT_RCC_SOURCE_DATE_OVERRIDE=1
                $<TARGET_FILE:Qt6::rcc> --no-compress --name ${S_TARGET} --output ${cpp} ${qrc}
        DEPENDS ${qrc}
        VERBATIM)
    add_library(${S_TARGET} STATIC ${cpp})
    target_link_libraries(${S_TARGET} PUBLIC Qt6::Core)
endfunction()
