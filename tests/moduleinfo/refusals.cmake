# Runs varnolith-moduleinfo on modules it must refuse; each run must exit with status 1 and leave
# no moduleinfo.json behind. A run on a real bundle with --out must succeed, so the cases fail
# for their own reason.
#   cmake -DTOOL=<tool> -DFOREIGN=<a .so without GetPluginFactory> -DBUNDLES=<bundle dir> -DWORK=<dir> -P refusals.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
# A bundle whose library is not a VST 3 module, and one whose library is missing.
file(MAKE_DIRECTORY ${WORK}/Foreign.vst3/Contents/x86_64-linux ${WORK}/Empty.vst3/Contents)
file(COPY_FILE ${FOREIGN} ${WORK}/Foreign.vst3/Contents/x86_64-linux/Foreign.so)
file(TOUCH ${WORK}/shot.png)

function(run expected out)
  execute_process(COMMAND ${TOOL} ${ARGN} --out ${out} RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE text)
  message("${ARGN}: status ${status}: ${text}")
  if(NOT status STREQUAL expected)
    message(FATAL_ERROR "expected status ${expected}")
  endif()
  if(expected STREQUAL "0" AND NOT EXISTS ${out})
    message(FATAL_ERROR "no ${out} written")
  elseif(NOT expected STREQUAL "0" AND EXISTS ${out})
    message(FATAL_ERROR "${out} written after a refusal")
  endif()
endfunction()

run(1 ${WORK}/foreign.json ${WORK}/Foreign.vst3 1.0)
run(1 ${WORK}/empty.json ${WORK}/Empty.vst3 1.0)
run(1 ${WORK}/plain.json ${FOREIGN} 1.0)
run(1 ${WORK}/noshot.json ${BUNDLES}/VarnolithInput.vst3 1.0 --snapshot 1.0=${WORK}/missing.png)
run(2 ${WORK}/badscale.json ${BUNDLES}/VarnolithInput.vst3 1.0 --snapshot x=${WORK}/shot.png)
run(0 ${WORK}/good.json ${BUNDLES}/VarnolithInput.vst3 1.0)
