#pragma once

class DropTableView;
class QObject;

// The two owners of a fragment table: the results table refuses drops and has a header image, the merge window
// accepts drops.
enum class ETableOwner { kResultsPage, kMergeWindow };

// Creates the table model and its sort proxy (without parents; the owner deletes both, reached through the view),
// gives them to the view and applies the look and behaviour the owner's table has. The header's sectionClicked(int)
// goes to pHeaderReceiver's slotHeaderClicked(int).
void SetUpFragmentTable(DropTableView* pView, ETableOwner owner, QObject* pHeaderReceiver);
