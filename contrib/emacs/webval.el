;;; webval.el --- check web documents with webval from Emacs  -*- lexical-binding: t -*-

;; Findings look like FILE:LINE:COL:E: message (an error), FILE:LINE:COL:W:
;; message (a warning), FILE:LINE:COL:I: message (information) or
;; FILE:LINE:COL: message (a note such as "start tag was here").
;; Load this file, then M-x webval-compile in a buffer visiting a page or a
;; style sheet (the document type follows the file's extension), or
;; M-x compile RET webval html page.html.

;;; Code:

(require 'compile)

(defgroup webval nil "Checking web documents with webval." :group 'tools)

(defcustom webval-program "webval"
  "The webval program, by name or path."
  :type 'string)

(add-to-list 'compilation-error-regexp-alist-alist
             '(webval
               "^\\(.+?\\):\\([0-9]+\\):\\([0-9]+\\):\\(?:E\\|\\(W\\)\\|\\(I\\| \\)\\)"
               1 2 3 (4 . 5)))
(add-to-list 'compilation-error-regexp-alist 'webval)

(defun webval-document-type (file)
  "The webval document type for FILE, from its extension: xhtml, css or html."
  (pcase (downcase (or (file-name-extension file) ""))
    ((or "xhtml" "xht") "xhtml")
    ("css" "css")
    (_ "html")))

;;;###autoload
(defun webval-compile ()
  "Check the file of the current buffer with webval, in a compilation buffer."
  (interactive)
  (let ((file (or buffer-file-name (user-error "This buffer visits no file"))))
    (save-some-buffers (not compilation-ask-about-save))
    (compile (mapconcat #'shell-quote-argument
                        (list webval-program (webval-document-type file)
                              (file-relative-name file))
                        " "))))

(provide 'webval)
;;; webval.el ends here
