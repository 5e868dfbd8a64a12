#pragma once

#include "campaigns/editor/TFormArticulos.h"
#include "tests/app/MainWindowFixture.h"

#include <functional>

// The main window over a fresh data folder with the real campaign editor as its record editor,
// one account (1, "Cuenta") and one list (1, "Lista").
class EditorFixture : public MainWindowFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    TFormArticulos& editor() const;
    // Makes a real campaign editor the main window's record editor.
    void useRealEditor();
    // Runs a record flow of the main window; once the editor is on screen and settled, runs the
    // step and then closes the editor (Esc) unless the step did. Returns whether the step ran.
    bool inEditor(const std::function<void()>& flow, const std::function<void(TFormArticulos&)>& step);
    // The flows on a campaign of the grid.
    bool editCampaign(int id, const std::function<void(TFormArticulos&)>& step);
    bool deleteCampaign(int id, const std::function<void(TFormArticulos&)>& step);
    bool copyCampaign(int id, const std::function<void(TFormArticulos&)>& step);
    bool newCampaign(const std::function<void(TFormArticulos&)>& step);

    void addCampaignWith(int id, const QString& name, const QVariantMap& values);
    QVariant stored(int id, const QString& field);
    // Loads the text into the design view as the campaign's body would be.
    static void loadBody(TFormArticulos& e, const QString& html);
    // Selects the whole text of the document's first element matching the CSS selector.
    static void selectContents(TFormArticulos& e, const QString& selector);
};
