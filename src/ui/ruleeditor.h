// TForm2 "关键字设置": the rule database editor's window over the engine's RuleEditor.
#pragma once

#include "state/appcontext.h"
#include "rules/ruleeditor.h"

#include <QWidget>

#include <memory>

class QTableWidget;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Connects both rule databases at once (messages through ctx.host). A parent makes
    // it a separate window that lives as long as the parent.
    explicit TForm2(AppContext& ctx, QWidget* parent = nullptr);
    ~TForm2() override;

    RuleEditor& editor() { return *m_editor; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void bindGrids();

    std::unique_ptr<RuleEditor> m_editor;
    QTableWidget* m_grid1 = nullptr;
    QTableWidget* m_grid2 = nullptr;
};
