# corvo_use_engine_double(<test target>): the test executable is built into its own folder
# (not the shared bin/, where the real library lives) with the double beside it as
# "proxy.dll", so the binding loads the double as it loads the library; the sparse variant
# goes to the "sparse" subfolder.
function(corvo_use_engine_double target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_dependencies(${target} engine_double engine_double_sparse)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/sparse
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:engine_double> $<TARGET_FILE_DIR:${target}>/proxy.dll
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:engine_double_sparse> $<TARGET_FILE_DIR:${target}>/sparse/proxy.dll
    VERBATIM)
endfunction()
