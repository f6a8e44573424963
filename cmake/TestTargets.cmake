# What every test executable shares (tolvar_test_target(<target>)): debug
# information of line tables only (-g1). A failing test's backtrace still
# names functions, files and lines; the objects are a quarter of the size and
# faster to compile and to link.
include_guard(GLOBAL)

function(tolvar_test_target target)
  target_compile_options(${target} PRIVATE -g1)
endfunction()
