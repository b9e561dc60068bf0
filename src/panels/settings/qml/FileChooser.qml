import QtQuick
import QtQuick.Dialogs

// The desktop's chooser of files or of one folder. Tests put an object with the same `open`
// and signals in its place.
Item {
    id: chooser

    property bool choosesFolder: false
    property bool multiple: false
    property string title: ""

    signal chosen(var urls)
    signal cancelled()

    function open() {
        if (choosesFolder)
            folderDialog.open()
        else
            fileDialog.open()
    }

    FileDialog {
        id: fileDialog
        title: chooser.title
        fileMode: chooser.multiple ? FileDialog.OpenFiles : FileDialog.OpenFile
        onAccepted: chooser.chosen(selectedFiles)
        onRejected: chooser.cancelled()
    }
    FolderDialog {
        id: folderDialog
        title: chooser.title
        onAccepted: chooser.chosen([selectedFolder])
        onRejected: chooser.cancelled()
    }
}
