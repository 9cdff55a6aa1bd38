-- Neovim, headless, with contrib/nvim's setup: diagnostics for each file,
-- written as LINE:SEVERITY:MESSAGE to OUT/<name>.diag; then a buffer edited
-- without saving, whose diagnostics follow its text.
local contrib, lsp, out = _G.arg_contrib, _G.arg_lsp, _G.arg_out
-- -u NONE leaves file types off; an editor has them on.
vim.cmd('filetype on')
-- A page that is not UTF-8 is read as Latin-1, as many users have it.
vim.opt.fileencodings = 'ucs-bom,utf-8,latin1'
vim.opt.runtimepath:prepend(contrib .. '/nvim')
require('webval').setup({ cmd = { lsp }, settings = { webval = { debounceMs = 50 } } })

local function fail(message)
  io.stderr:write('FAIL: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local severities = { 'E', 'W', 'I', 'H' }
for _, name in ipairs(_G.arg_files) do
  vim.cmd('edit ' .. vim.fn.fnameescape(name))
  local buffer = vim.api.nvim_get_current_buf()
  if not vim.wait(120000, function() return #vim.diagnostic.get(buffer) > 0 end, 50) then
    fail('no diagnostics for ' .. name)
  end
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(lines, string.format('%d:%s: %s', d.lnum + 1, severities[d.severity], d.message))
  end
  table.sort(lines)
  vim.fn.writefile(lines, out .. '/' .. vim.fn.fnamemodify(name, ':t') .. '.diag')
end

-- The sheet's buffer, its mistake mended but not saved: the finding goes.
vim.cmd('edit ' .. vim.fn.fnameescape(_G.arg_edit))
local buffer = vim.api.nvim_get_current_buf()
local has_colr = function()
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    if d.message:find('colr', 1, true) then return true end
  end
  return false
end
if not vim.wait(60000, has_colr, 50) then fail('no finding about colr at first') end
for i, line in ipairs(vim.api.nvim_buf_get_lines(buffer, 0, -1, false)) do
  local mended = line:gsub('colr', 'color')
  if mended ~= line then vim.api.nvim_buf_set_lines(buffer, i - 1, i, false, { mended }) end
end
if not vim.wait(60000, function() return not has_colr() end, 50) then fail('the finding about colr stayed') end
if not vim.bo[buffer].modified then fail('the buffer was saved') end
vim.cmd('qall!')
