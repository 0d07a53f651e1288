# The Windows build compiles googletest itself (cmake/windows.cmake); find_package(GTest) there
# finds those targets.
if(TARGET GTest::gtest AND TARGET GTest::gtest_main)
  set(GTest_FOUND TRUE)
  set(GTEST_FOUND TRUE)
else()
  set(GTest_FOUND FALSE)
endif()
