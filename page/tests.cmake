# The page's suites, run by ctest beside the host's.
find_program(NPX npx REQUIRED)
add_test(NAME page_unit COMMAND ${NPX} --no-install vitest run --reporter=dot
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
set_tests_properties(page_unit PROPERTIES ENVIRONMENT NO_COLOR=1 TIMEOUT 600)
add_test(NAME page_typecheck COMMAND ${NPX} --no-install tsc --noEmit
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
# Browser tests of the built page in Debian chromium; `make test` builds page/dist first.
find_program(NODE node REQUIRED)
add_test(NAME page_e2e COMMAND ${NODE} e2e/run.mjs WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
set_tests_properties(page_e2e PROPERTIES TIMEOUT 600)
# The page's sources as Prettier writes them.
add_test(NAME page_format COMMAND ${NPX} --no-install prettier --check .
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
# ESLint from the lint project's own node_modules, over the page's sources.
find_program(NPM npm REQUIRED)
add_test(NAME page_lint COMMAND ${NPM} --prefix lint exec --no -- eslint --config lint/eslint.config.mjs .
         WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/page)
set_tests_properties(page_lint PROPERTIES ENVIRONMENT NO_COLOR=1)
