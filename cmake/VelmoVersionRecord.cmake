# Run after a link by velmo_version_record: completes the version record
# with the executable's file name and the link time and adds it to the
# executable as the section ".velmo.version".
file(READ "${RECORD}" content)
string(TIMESTAMP now "%s" UTC)
set(stamped "${EXECUTABLE}.stamped-version")
file(WRITE "${stamped}" "${content}OriginalFilename=${TARGET_FILE_NAME}\nLinkTimeStamp=${now}\n")
execute_process(
  COMMAND "${OBJCOPY}" --remove-section .velmo.version
          --add-section ".velmo.version=${stamped}" --set-section-flags .velmo.version=readonly
          "${EXECUTABLE}"
  RESULT_VARIABLE result)
file(REMOVE "${stamped}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot add the version record to ${EXECUTABLE}")
endif()
