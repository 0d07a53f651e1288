# The page's suites, run by ctest beside the host's.
find_program(NPX npx REQUIRED)
add_test(NAME page_unit COMMAND ${NPX} --no-install vitest run --reporter=dot
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
add_test(NAME page_typecheck COMMAND ${NPX} --no-install tsc --noEmit
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
