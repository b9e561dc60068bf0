import QtQuick
import QtQuick.Dialogs

// The desktop's chooser of files or of one folder. Tests put an object with the same `open`
// and signals in its place.
Item {
    id: chooser

    property bool choosesFolder: false
    property bool multiple: false
    property string title: ""
    // For a folder: the extension of the bundles it takes ("app"). A bundle is one item to
    // choose: inside one, Open takes the bundle, whatever its list shows selected.
    property string bundleExtension: ""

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
    function isBundle(url) {
        return bundleExtension !== "" && String(url).replace(/\/+$/, "").endsWith("." + bundleExtension)
    }

    FolderDialog {
        id: folderDialog
        objectName: "folderDialog"
        title: chooser.title
        // Entering a bundle selects it, which also lets Open work while its list selects nothing.
        onCurrentFolderChanged: {
            if (chooser.isBundle(currentFolder))
                selectedFolder = currentFolder
        }
        onAccepted: chooser.chosen([!chooser.isBundle(selectedFolder) && chooser.isBundle(currentFolder)
                                    ? currentFolder : selectedFolder])
        onRejected: chooser.cancelled()
    }
}
