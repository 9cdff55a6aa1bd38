;;; webval.el --- read webval's findings in compilation buffers  -*- lexical-binding: t -*-

;; Findings look like FILE:LINE:COL:E: message (an error), FILE:LINE:COL:W:
;; message (a warning), FILE:LINE:COL:I: message (information) or
;; FILE:LINE:COL: message (a note such as "start tag was here").  Load this
;; file, then M-x compile RET webval html page.html.

;;; Code:

(require 'compile)

(add-to-list 'compilation-error-regexp-alist-alist
             '(webval
               "^\\(.+?\\):\\([0-9]+\\):\\([0-9]+\\):\\(?:E\\|\\(W\\)\\|\\(I\\| \\)\\)"
               1 2 3 (4 . 5)))
(add-to-list 'compilation-error-regexp-alist 'webval)

(provide 'webval)
;;; webval.el ends here
