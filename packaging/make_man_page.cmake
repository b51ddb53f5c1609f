# Writes a man page from a program's own --help and --version, so the page
# always says what the program says.
#   cmake -DPROGRAM=<exe> -DNAME=<name> -DSUMMARY=<one line> -DOUTPUT=<file.1> -P make_man_page.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc_help)
execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc_version)
if(NOT rc_help EQUAL 0 OR NOT rc_version EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help or --version failed")
endif()
string(STRIP "${version}" version)
string(REGEX REPLACE "^[^ ]+ " "" version_number "${version}")

# troff: a backslash is written \e; a line starting with . or ' is protected
# with \&.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" upper)

file(WRITE ${OUTPUT}
".TH ${upper} 1 \"\" \"${NAME} ${version_number}\" \"User Commands\"\n"
".SH NAME\n${NAME} \\- ${SUMMARY}\n"
".SH DESCRIPTION\n"
"The text below is what\n.B ${NAME} --help\nprints.\n"
".PP\n.nf\n${help}.fi\n"
".SH FILES\n"
"The loop file and the chassis log live in the per-user data folder,\n"
".IR $XDG_DATA_HOME/phylab ,\n"
"by default\n.IR ~/.local/share/phylab .\n"
".SH SEE ALSO\n"
".BR phylab (1),\n.BR phylab-cli (1),\n.BR phylab-sim (1)\n")
