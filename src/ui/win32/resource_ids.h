// Resource and control ids of the Windows module, shared by res/vok.rc and the
// dialog code. Dialog templates are named by text ("STARTDLG", ...).
#pragma once

#define VOK_ICON 100
#define VOK_PICTURE 101

// STARTDLG
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_PANE 103
#define IDC_PROGRESS 104
#define IDC_PICTURE 105

// LICENSEDLG
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_PICTURE 102

// GETPASSWORD1
#define IDC_PASSWORD 101
#define IDC_PASSWORD_FILE 102

// ASKNEXTVOL
#define IDC_VOLUME_NAME 101
#define IDC_VOLUME_BROWSE 102

// REPLACEFILEDLG: the name, the two icons, sizes and times, the six answers
#define IDC_REPLACE_NAME 101
#define IDC_OLD_ICON 102
#define IDC_NEW_ICON 103
#define IDC_OLD_SIZE 104
#define IDC_NEW_SIZE 105
#define IDC_OLD_TIME 106
#define IDC_NEW_TIME 107
#define IDC_ANSWER_YES 108
#define IDC_ANSWER_NO 109
#define IDC_ANSWER_RENAME 110
#define IDC_ANSWER_YES_ALL 111
#define IDC_ANSWER_NO_ALL 112
#define IDC_ANSWER_CANCEL 113

// RENAMEDLG
#define IDC_OLD_NAME 101
#define IDC_NEW_NAME 102
