#pragma once

class QTableView;

// Set-up and helpers for the program's read-only grids (QTableView over a RecordSetModel or any
// table model). Main thread only.
class GridView
{
public:
    // Read-only, whole-row single selection, no focus rectangle, horizontal lines only, no row
    // header, 20-pixel header, sorting on header click with the top row current after a sort.
    static void setup(QTableView* view);
    // Columns sized to their contents, captions included ("best fit").
    static void bestFit(QTableView* view);
    // RecNo of the current row when the model is a RecordSetModel, else 0.
    static int currentRecNo(const QTableView* view);
    // Makes the row of a RecNo current and selected; false when the RecNo is not shown.
    static bool selectRecNo(QTableView* view, int recNo);
};
