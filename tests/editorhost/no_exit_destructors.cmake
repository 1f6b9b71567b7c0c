# Fails when a library calls __cxa_atexit: a static object with a destructor, which the C++
# runtime destroys while the host's own exit handlers may still call into the library.
#   cmake -DNM=<nm> -DLIBRARIES=<a;b;...> -P no_exit_destructors.cmake
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${NM} -D --undefined-only ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${library}")
  endif()
  if(symbols MATCHES "__cxa_atexit|__cxa_thread_atexit")
    message(SEND_ERROR "${library} registers exit-time destructors (static objects with destructors)")
  else()
    message(STATUS "${library}: no exit-time destructors")
  endif()
endforeach()
