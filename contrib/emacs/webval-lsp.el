;;; webval-lsp.el --- webval's findings live in Emacs, through eglot  -*- lexical-binding: t -*-

;; In your init file:
;;   (load "/path/to/webval/contrib/emacs/webval-lsp.el")
;; then M-x eglot in an HTML, XHTML or CSS buffer (or add eglot-ensure to
;; their mode hooks). Flymake shows the findings as you type.

;;; Code:

(require 'eglot)

(defvar webval-lsp-program "webval-lsp"
  "The webval-lsp program to run.")

;; One entry a kind of document: eglot names a server's documents all after
;; the first mode of its entry, and webval-lsp checks each as its name says.
(dolist (modes '((css-mode) (mhtml-mode html-mode web-mode) (nxml-mode)))
  (add-to-list 'eglot-server-programs `(,modes . (,webval-lsp-program))))

(provide 'webval-lsp)
;;; webval-lsp.el ends here
