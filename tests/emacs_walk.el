;;; emacs_walk.el --- walks a compilation buffer with next-error  -*- lexical-binding: t -*-
;; emacs --batch -Q -l tests/emacs_walk.el WEBVAL_EL WEBVAL OUT
;; In the current directory: findings.txt (webval's output) is walked as M-x
;; compile would show it; then each of css.css, page.xhtml and page5.html is
;; checked with webval-compile and walked. OUT gets FILE|LINE|COLUMN|TYPE a line.

(let* ((args command-line-args-left)
       (dir default-directory)
       (out nil))
  (setq command-line-args-left nil)
  (load (expand-file-name (nth 0 args)))
  (setq webval-program (nth 1 args))
  ;; Every entry, informational ones too.
  (setq compilation-skip-threshold 0)
  (defun walk (buf)
    (with-current-buffer buf (setq next-error-last-buffer buf))
    (condition-case nil
        (let ((first t))
          (while t
            (next-error 1 first)
            (setq first nil)
            (let* ((msg (with-current-buffer buf (get-text-property (point) 'compilation-message)))
                   (type (compilation--message->type msg))
                   (w (selected-window)))
              ;; next-error shows the locus in a window: the place is read there.
              (with-current-buffer (window-buffer w)
                (goto-char (window-point w))
                (push (format "%s|%d|%d|%s" (file-relative-name (buffer-file-name) dir)
                              (line-number-at-pos) (1+ (current-column))
                              (pcase type (2 "E") (1 "W") (0 "I") (_ "?")))
                      out)))))
      (user-error nil)))
  (let ((buf (get-buffer-create "*findings*")))
    (with-current-buffer buf
      (setq default-directory dir)
      (insert "-*- mode: compilation -*-\n")
      (insert-file-contents (expand-file-name "findings.txt" dir))
      (compilation-mode))
    (walk buf))
  (dolist (file '("sheet.css" "page.xhtml" "page5.html"))
    (with-current-buffer (find-file-noselect (expand-file-name file dir))
      (let ((buf (webval-compile)))
        (while (get-buffer-process buf) (accept-process-output nil 0.1))
        (walk buf))))
  (with-temp-file (expand-file-name (nth 2 args) dir)
    (insert (mapconcat #'identity (nreverse out) "\n") "\n")))
