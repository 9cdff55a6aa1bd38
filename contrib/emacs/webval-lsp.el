;;; webval-lsp.el --- webval's findings live in Emacs, through eglot  -*- lexical-binding: t -*-

;; Emacs 29 has eglot; on Emacs 28 install it first (Debian: elpa-eglot).
;; In your init file:
;;   (load "/usr/share/webval/emacs/webval-lsp.el")  ; or contrib/emacs in a clone
;;   (setq webval-lsp-program "/path/to/webval/build/webval-lsp")  ; if not on PATH
;; then M-x eglot in an HTML, XHTML or CSS buffer (or add eglot-ensure to
;; their mode hooks). Flymake shows the findings as you type.

;;; Code:

(require 'eglot)

(defvar webval-lsp-program "webval-lsp"
  "The webval-lsp program to run.")

;; One entry a kind of document: eglot names a server's documents all after
;; the first mode of its entry, and webval-lsp checks each as its name says.
;; The program is looked up when a server starts, so that a webval-lsp-program
;; set after this file is loaded is the one run.
(defun webval-lsp--contact (&rest _)
  "The command that starts webval-lsp."
  (list webval-lsp-program))

(dolist (modes '((css-mode) (mhtml-mode html-mode web-mode) (nxml-mode)))
  (add-to-list 'eglot-server-programs `(,modes . webval-lsp--contact)))

(provide 'webval-lsp)
;;; webval-lsp.el ends here
