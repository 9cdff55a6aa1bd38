;;; lsp_emacs_test.el --- webval-lsp through eglot and flymake, in batch  -*- lexical-binding: t -*-
;; emacs --batch -l contrib/emacs/webval-lsp.el -l lsp_emacs_test.el OUT FILE...
;; writes OUT/FILE.diag: LINE:TYPE: SOURCE: MESSAGE for each of flymake's diagnostics.
(require 'flymake)
(let ((out (car command-line-args-left))
      (files (cdr command-line-args-left)))
  (setq command-line-args-left nil)
  (dolist (file files)
    (with-current-buffer (find-file-noselect file)
      ;; The first file of a kind starts its server; the others join it as they open.
      (unless (eglot-current-server) (apply #'eglot (eglot--guess-contact)))
      (let ((tries 0))
        (while (and (< tries 1200) (null (flymake-diagnostics)))
          ;; In batch no command loop starts flymake's checks: ask for them.
          (flymake-start)
          (accept-process-output nil 0.1)
          (setq tries (1+ tries))))
      (let (lines)
        (dolist (d (flymake-diagnostics))
          (push (format "%d:%s: %s"
                        (line-number-at-pos (flymake-diagnostic-beg d))
                        (pcase (flymake-diagnostic-type d)
                          ('eglot-error "E") ('eglot-warning "W") ('eglot-note "I") (other other))
                        ;; Its first line: eglot adds the notes after it.
                        (car (split-string (flymake-diagnostic-text d) "\n")))
                lines))
        (with-temp-file (expand-file-name (concat (file-name-nondirectory file) ".diag") out)
          (insert (mapconcat #'identity (sort lines #'string<) "\n") "\n")))))
  (kill-emacs 0))
