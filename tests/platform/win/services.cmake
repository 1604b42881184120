# Libraries and resources for the services tests (loader, resources, version).
set(services_dir ${CMAKE_CURRENT_SOURCE_DIR})

add_library(services_staticlib STATIC ${services_dir}/services_staticlib.cpp)
target_link_libraries(services_staticlib PUBLIC mmplatform)
mm_add_resources(services_staticlib ${services_dir}/services_data/static)

add_library(services_testlib SHARED ${services_dir}/services_testlib.cpp)
set_target_properties(services_testlib PROPERTIES OUTPUT_NAME servicestestlib)
target_link_libraries(services_testlib PRIVATE mmplatform services_staticlib)
mm_deliverable_library(services_testlib EXPORTS ${services_dir}/services_testlib.map)
mm_add_resources(services_testlib ${services_dir}/services_data/lib)

add_library(services_extralib SHARED ${services_dir}/services_extralib.cpp)
set_target_properties(services_extralib PROPERTIES
  OUTPUT_NAME servicesextra
  LIBRARY_OUTPUT_DIRECTORY ${MM_OUTPUT_DIR}/services-extra)

# A 16-bit module for the thunk's tests.
add_library(services_module16 SHARED ${services_dir}/services_module16.cpp)
set_target_properties(services_module16 PROPERTIES OUTPUT_NAME servicesmodule16 CXX_VISIBILITY_PRESET hidden)
target_link_libraries(services_module16 PRIVATE mmplatform)
mm_test_target(t win_services_thunk16)
if(t)
  add_dependencies(${t} services_module16 services_testlib)
endif()

foreach(test win_services_library win_services_resources)
  mm_test_definitions(${test} MM_SERVICES_EXTRA_DIR="${MM_OUTPUT_DIR}/services-extra"
                      MM_SERVICES_DATA_DIR="${services_dir}/services_data")
  mm_test_target(t ${test})
  if(t)
    add_dependencies(${t} services_testlib services_extralib)
    target_link_libraries(${t} PRIVATE services_staticlib)
  endif()
endforeach()
mm_test_target(t win_services_resources)
if(t)
  mm_add_resources(${t} ${services_dir}/services_data/program)
endif()
