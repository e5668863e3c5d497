/*
 * Takes the screenshot while creating the form, before Run shows it.
 */
#include "Unit1.h"

int main()
{
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->Title = u"Kadrix";
    Application->CreateForm(TfrmMain);
    Application->Run();
    return ExitCode;
}
