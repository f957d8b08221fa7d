# Tests against the private test network (see README.md), started once per
# CTest run: SMB1 browse list (ALPHA, BETA), WS-Discovery hosts (wsdd, wsdd2),
# SMB2-only Samba hosts and a PostgreSQL server, each host in its own namespace.
#
#   include(${PROJECT_SOURCE_DIR}/tests/network/TestNetwork.cmake)
#   add_test_network_test(NAME my_test COMMAND $<TARGET_FILE:tst_x> [ARG]...
#                         [ENVIRONMENT VAR=value...] [LABELS label...] [RUN_SERIAL])
#
# A test that adds hosts (add-host.sh) changes what every other test sees
# while it runs: give it RUN_SERIAL.
#
# The command runs inside the network as its client WALKER (see
# run-in-network.sh for what it sees) and is skipped (77) with the reason when
# the machine cannot host the network (not root, no namespaces, a tool missing).
include_guard(DIRECTORY)

set(TEST_NETWORK_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})
set(TEST_NETWORK_STATE_FILE ${CMAKE_BINARY_DIR}/test_network.state)

function(add_test_network_test)
  cmake_parse_arguments(ARG "RUN_SERIAL" "NAME" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  add_test(NAME ${ARG_NAME}
           COMMAND ${TEST_NETWORK_SCRIPTS}/run-in-network.sh ${TEST_NETWORK_STATE_FILE}
                   ${ARG_COMMAND})
  set_tests_properties(${ARG_NAME} PROPERTIES
    FIXTURES_REQUIRED test_network
    SKIP_RETURN_CODE 77
    TIMEOUT 120
    LABELS "network;${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RUN_SERIAL)
    set_tests_properties(${ARG_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# The fixture itself; declared once, by tests/network.
function(add_test_network_fixture)
  add_test(NAME test_network_setup
           COMMAND ${TEST_NETWORK_SCRIPTS}/start-network.sh
                   --state-file ${TEST_NETWORK_STATE_FILE} --deadline 60)
  set_tests_properties(test_network_setup PROPERTIES
    FIXTURES_SETUP test_network SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS network)
  add_test(NAME test_network_cleanup
           COMMAND ${TEST_NETWORK_SCRIPTS}/stop-network.sh --state-file ${TEST_NETWORK_STATE_FILE})
  set_tests_properties(test_network_cleanup PROPERTIES
    FIXTURES_CLEANUP test_network TIMEOUT 60 LABELS network)
endfunction()
