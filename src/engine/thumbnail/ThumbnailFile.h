#pragma once

#include <QString>
#include <QtGlobal>

// Where the picture of a stored fragment lies: "<id>.jpg" in the folder "thumb" of the working directory. Engine
// code (the table's tooltip, the recovery report) looks for the file; CThumbnailMaker writes it.

// "thumb" in the current working directory, as an absolute path.
QString ThumbnailFolder();
// strFolder + "/<id>.jpg".
QString ThumbnailFilePath(const QString& strFolder, qint32 iId);
// The id of a file name of that form ("12.jpg" gives 12); 0 for any other name.
qint32 ThumbnailIdFromFileName(const QString& strName);
