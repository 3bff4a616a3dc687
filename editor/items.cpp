// Program items of the current group: add, edit, save, cancel and delete.
#include "mainform.h"

namespace orvadex {

void TForm1::AddProgramClick() {}
void TForm1::EditProgramClick() {}
void TForm1::ProgramLoad(const QString&) {}
void TForm1::SaveProgramClick() {}
void TForm1::ProgramSave(const QString&) {}
void TForm1::CancelProgramClick() {}
void TForm1::ProgramClear() {}
void TForm1::DeleteProgramClick() {}
void TForm1::ChangeIconClick() {}

} // namespace orvadex
