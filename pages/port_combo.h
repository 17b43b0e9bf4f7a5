// The disk choice of the engineering pages: the ports the scan found with a
// drive, "Port %d" with " ( %C: )" and the drive letter where the port has
// one, the port number as item data. The combo can refill itself each time
// it drops down, so drives scanned later appear.
#pragma once

#include <QComboBox>
#include <functional>

class PortCombo : public QComboBox {
  public:
    explicit PortCombo(QWidget* parent = nullptr) : QComboBox(parent) {}

    // Run before the list opens (the drop-down notification).
    std::function<void()> onDropDown;

    void showPopup() override {
        if (onDropDown) onDropDown();
        QComboBox::showPopup();
    }
};

// Empties the combo and lists the present ports; the port that was chosen
// stays chosen while it is still there, else the first is. The number of
// ports listed.
int FillPortCombo(QComboBox* combo);
// The chosen port, or -1 when nothing (or an empty text) is chosen.
int ChosenPort(const QComboBox* combo);
